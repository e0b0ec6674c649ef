// Line building: time to build the lines of a generated page of 1,000 spans (two columns of
// 50 rows of 10 words), by the page route, the source-flow route and per column region; and,
// with a PDF and a page range, the lines of real pages with a check that no line crosses the
// column gutter and that every line reads left to right.
//   bench_line_building                       (generated page)
//   bench_line_building FILE.pdf FIRST LAST   (1-based pages; prints the lines)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fonts/font_data_base.h"
#include "layout/algorithm.h"
#include "model/page_model.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_text_engine_adapter.h"
#include "pdf/pdf_text_extract.h"

namespace {

using namespace olvan::common;
using quarnel::utils::QELAlgorithm;

// One word span: glyphs of 5 x 10 points with baselines, painted by text object `object`.
TextSpan word(const std::string& text, float x, float top, uint32_t object) {
    TextSpan s;
    s.style.font_size = 10;
    // x is the function's own copy and serves as the pen position. "word" at x = 50 gets boxes
    // 50-55, 55-60, 60-65 and 65-70, with no space glyph after it.
    for (char ch : text) {
        Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.box = Rect(x, top, x + 5, top + 10);
        // y grows downwards here: the baseline lies 8 below the top, so ascent 8 and descent -2
        // span exactly the box of height 10.
        c.origin = Point{x, top + 8};
        c.ascent = 8;
        c.descent = -2;
        c.source_object_id = object;
        // Paint order equals the object number, so glyphs of one text object share both values.
        c.source_paint_order = static_cast<int32_t>(object);
        s.chars.push_back(c);
        x += 5;
    }
    s.text = text;
    // The span's box is derived from its glyphs, so this must follow the loop that fills them.
    s.bbox = union_char_boxes(s.chars);
    return s;
}

// Fills `left` and `right` with the columns in natural order and returns the same 1,000 spans
// shuffled. Words are 20 wide at a pitch of 23, so the left column runs from 50 to 277 and the
// right one starts at 320, leaving a gutter of 43 points. Rows are 14 apart, the last one with its
// top at 746.
std::vector<TextSpan> generated_page(std::vector<TextSpan>* left, std::vector<TextSpan>* right) {
    std::vector<TextSpan> spans;
    uint32_t object = 1;
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 50; ++row) {
            float x = 50.0f + 270.0f * static_cast<float>(column);
            for (int w = 0; w < 10; ++w) {
                TextSpan s = word("word", x, 60.0f + 14.0f * static_cast<float>(row), object);
                x += 23.0f;
                (column == 0 ? left : right)->push_back(s);
                // Moving s empties it, so the copy for the column list has to be taken first.
                spans.push_back(std::move(s));
            }
            // The number advances once per row, so the ten words of a row share one object and the
            // page has 100 objects.
            ++object;
        }
    }
    // Hand them over in a mixed order, as a producer might paint them.
    std::vector<TextSpan> mixed;
    // Even positions come first, then odd ones. Since a row has ten words, its words 1, 3, 5, 7
    // and 9 arrive in the first half of the list and the others 500 places later.
    for (std::size_t i = 0; i < spans.size(); i += 2) mixed.push_back(spans[i]);
    for (std::size_t i = 1; i < spans.size(); i += 2) mixed.push_back(spans[i]);
    return mixed;
}

// Runs the work repeatedly and returns the middle time, which a single slow run barely affects:
// with 15 runs it is the eighth smallest. `runs` must be at least 1, because an empty list has no
// middle element. `lines` keeps the count from the last run.
double median_ms(int runs, const std::function<std::size_t()>& work, std::size_t& lines) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        lines = work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int generated() {
    std::vector<TextSpan> left, right;
    const std::vector<TextSpan> page = generated_page(&left, &right);
    std::printf("generated page: %zu spans\n", page.size());
    std::size_t lines = 0;
    double ms = median_ms(
        15,
        [&] {
            // A fresh copy gives each run the same input. The copy is made inside the timed work,
            // so its cost is part of the figure, as it is for the two routes below.
            std::vector<TextSpan> spans = page;
            return QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false).size();
        },
        lines);
    std::printf("  page route         %8.2f ms  %zu lines\n", ms, lines);
    ms = median_ms(
        15,
        [&] {
            std::vector<TextSpan> spans = page;
            // This route also receives the untouched page, separate from the working copy in
            // `spans`.
            return QELAlgorithm::merge_pdf_spans_to_text_lines(spans, true, nullptr, &page).size();
        },
        lines);
    std::printf("  source-flow route  %8.2f ms  %zu lines\n", ms, lines);
    ms = median_ms(
        15,
        [&] {
            // Each column is merged on its own and the counts are added, so no line can join words
            // across the gutter. One line per row would give 100.
            std::vector<TextSpan> a = left, b = right;
            return QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(a, false).size() +
                   QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(b, false).size();
        },
        lines);
    std::printf("  two column regions %8.2f ms  %zu lines\n", ms, lines);
    return 0;
}

// The widest vertical strip of the middle half of the page that no span box covers (spans
// wider than half the page, such as headings over both columns, are left out).
bool find_gutter(const std::vector<TextSpan>& spans, float page_width, float& g0, float& g1) {
    // The page is divided into cells one point wide, and the gutter is sought as a run of cells
    // that no span touches.
    const int cells = static_cast<int>(page_width);
    if (cells <= 0) return false;
    std::vector<int> covered(static_cast<std::size_t>(cells), 0);
    for (const auto& s : spans) {
        if (!s.bbox.is_valid() || s.bbox.width() > page_width * 0.5f) continue;
        // Rounding outwards makes a partly touched cell count as covered: a box from 100.2 to
        // 150.7 marks cells 100 to 151. The clamping keeps boxes that stick out of the page inside
        // the array.
        const int a = std::max(0, static_cast<int>(std::floor(s.bbox.left)));
        const int b = std::min(cells - 1, static_cast<int>(std::ceil(s.bbox.right)));
        for (int x = a; x <= b; ++x) ++covered[static_cast<std::size_t>(x)];
    }
    int best_len = 0, best_start = 0;
    // With 540 cells the search covers 135 to 404, so the outer margins cannot win as the widest
    // gap.
    for (int x = cells / 4; x < 3 * cells / 4;) {
        if (covered[static_cast<std::size_t>(x)] != 0) {
            ++x;
            continue;
        }
        int e = x;
        while (e < 3 * cells / 4 && covered[static_cast<std::size_t>(e)] == 0) ++e;
        // The strict comparison keeps the leftmost of equally wide gaps.
        if (e - x > best_len) {
            best_len = e - x;
            best_start = x;
        }
        x = e;
    }
    // Gaps under 6 points are rejected, and g0 and g1 then keep the caller's values. On success g1
    // is the first cell after the gap: columns ending at 277 and starting at 320 give 278 and 320.
    if (best_len < 6) return false;
    g0 = static_cast<float>(best_start);
    g1 = static_cast<float>(best_start + best_len);
    return true;
}

int real_pages(const char* path, int first, int last) {
    if (!quarnel::engine::start()) return 1;
    font::FontManager::load_font_info();
    auto doc = quarnel::engine::Document::open(path, "");
    if (!doc) {
        std::printf("%s: cannot open\n", path);
        return 1;
    }
    font::FontManager fonts;
    int crossing = 0, disordered = 0, total = 0;
    double build_ms = 0.0;
    // The arguments count pages from 1 and the document from 0. A last page beyond the end is cut
    // to the page count.
    for (int p = first - 1; p < std::min(last, doc.page_count()); ++p) {
        auto page = doc.load_page(p);
        if (!page) continue;
        const auto facts = quarnel::base::build_text_page_facts(page);
        fonts.load_page_font(facts);
        std::vector<TextSpan> spans = quarnel::base::extract_page_text(facts, {}, nullptr);
        float g0 = 0, g1 = 0;
        float width = 0;
        // The width is taken from the rightmost span edge, not from the page's own size. The extra
        // point passed below gives that edge a cell: 540 makes 541 cells, the last being 540. A
        // page without spans yields one cell and no gutter.
        for (const auto& s : spans) width = std::max(width, s.bbox.right);
        const bool columns = find_gutter(spans, width + 1, g0, g1);
        // Only the merging is timed; loading the page and its fonts, extracting the text and
        // finding the gutter stay outside the clock.
        const auto t0 = std::chrono::steady_clock::now();
        const auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false);
        build_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("page %d: %zu spans, %zu lines, gutter %s [%.1f, %.1f]\n", p + 1, spans.size(), lines.size(),
                    columns ? "at" : "not found", g0, g1);
        for (const auto& l : lines) {
            ++total;
            // A line must stick out on both sides to count as crossing. With a gutter from 278 to
            // 320, a line from 50 to 300 passes and one from 50 to 400 is flagged.
            const bool crosses = columns && l.bbox.left < g0 && l.bbox.right > g1;
            bool ordered = true;
            // Starts far to the left so that the first glyph passes, then carries over from span
            // to span, which also checks the order of the spans in the line.
            float prev = -1e9f;
            for (const auto& s : l.spans) {
                for (const auto& c : s.chars) {
                    // Spaces and glyphs without a finite position are left out of the order check.
                    if (c.unicode == ' ' || !std::isfinite(c.origin.x)) continue;
                    // Half a point of backward movement is tolerated: after 100.0 an origin of
                    // 99.7 is accepted and 99.4 is not.
                    if (c.origin.x < prev - 0.5f) ordered = false;
                    prev = c.origin.x;
                }
            }
            crossing += crosses;
            disordered += !ordered;
            std::printf("  %s%s[%6.1f %6.1f %6.1f %6.1f] %s\n", crosses ? "CROSS " : "", ordered ? "" : "ORDER ",
                        l.bbox.left, l.bbox.top, l.bbox.right, l.bbox.bottom, l.get_text().c_str());
        }
    }
    std::printf("%d lines, %d crossing the gutter, %d out of reading order; line building %.2f ms\n", total, crossing,
                disordered, build_ms);
    // Exit status 2 means a line failed one of the checks, while 1 means the engine did not start
    // or the file did not open.
    return crossing == 0 && disordered == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Fewer than three arguments select the generated page, even when a file name is among them.
    if (argc >= 4) return real_pages(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
    return generated();
}
