// The drawing-group plan of every page of the Word output: each candidate group with whether it
// was kept, accepted and certified, its reasons, and whether the page committed a group.
//
//   bench_drawing_groups [--units] FILE.pdf...
//   bench_drawing_groups --paths N
//
// Prints one line per page (with --units also one line per candidate) and, per file and over
// all files, how often each reason was seen and how many pages committed a group. With --paths,
// plans a made-up page of N small rectangles (with their paint snapshot) that touch their neighbours (N / 50 drawings)
// and one of N paths heaped on one spot, on a thread with a 256 KB stack, and prints the CPU time and the work counted.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "../tests/drawing_groups/support.h"
#include "conversion/library_manager.h"
#include "formats/word/drawings/source_drawing_group_path_planner.h"
#include "formats/word/format/docx.h"
#include "model/convert_options.h"

namespace fs = std::filesystem;
using namespace quarnel::conversion::docx;

namespace {

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    // A comma goes in only once something has been written, so "a" and "b" give "a,b". An empty
    // list gives an empty string, which lets the printing code below drop the label along with the
    // list.
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

// A filled rectangle path of source `id`.
olvan::common::PathObject rectangle(uint32_t id, float x0, float y0, float x1, float y1, int32_t content_index) {
    olvan::common::PathObject p;
    p.commands = {{olvan::common::kPathMoveTo, {{x0, y0}}},
                  {olvan::common::kPathLineTo, {{x1, y0}}},
                  {olvan::common::kPathLineTo, {{x1, y1}}},
                  {olvan::common::kPathLineTo, {{x0, y1}}},
                  {olvan::common::kPathClose, {}}};
    // The bounds repeat the corners of the outline above, and both must describe the same box,
    // since nothing here derives one from the other.
    p.bounds = {x0, y0, x1, y1};
    p.is_filled = true;
    p.source_id = id;
    p.fragment_count = 1;
    p.object_index = content_index;
    return p;
}

// Plans a page of `n` paths with the paint snapshot of their rectangles; `heap` puts them all
// on one spot.
void plan_made_up_page(uint32_t n, bool heap) {
    drawing_group_test::Page page;
    olvan::common::PathComponents paths;
    for (uint32_t i = 0; i < n; ++i) {
        // Tiles sit 250 to a row at steps of 2.4 by 3.9 but measure 2.5 by 4.0, so each overlaps
        // its right and lower neighbour by 0.1. Path 251, for example, is column 1 of row 1 and
        // spans 2.4 to 4.9 across and 3.9 to 7.9 down. Without that overlap the tiled page would
        // have no touching neighbours to test.
        const float x = heap ? 0.0f : static_cast<float>(i % 250) * 2.4f;
        const float y = heap ? 0.0f : static_cast<float>(i / 250) * 3.9f;
        const float x1 = x + (heap ? 100.0f : 2.5f), y1 = y + (heap ? 100.0f : 4.0f);
        // The page hands out the id, so the object is added first and the path is then built with
        // the same id and box. The loop counter doubles as the path's content index.
        const uint32_t id = page.add(quarnel::engine::ObjectKind::Path, {x, y, x1, y1});
        paths.shapes.push_back(rectangle(id, x, y, x1, y1, static_cast<int32_t>(i)));
    }
    // Whole fifties only: 120 paths make two drawings and leave the last 20 in none, and fewer
    // than 50 paths make no drawing at all.
    for (uint32_t g = 0; g < n / 50; ++g) {
        std::vector<std::vector<quarnel::base::PathSourceFragmentReference>> group;
        // The numbers count from 1 in the order the paths were added, so the second drawing (g =
        // 1) takes 51 to 100. Adding another object before the paths would upset this match.
        for (uint32_t i = 0; i < 50; ++i) group.push_back({drawing_group_test::whole(g * 50 + i + 1)});
        page.add_drawing(group, {0, 0, 127000, 127000}, 0x0F000000 + static_cast<int32_t>(g));
    }
    const auto index = page.index();
    const quarnel::base::PathSourceLineageLedger ledger;
    // std::clock counts processor time, not elapsed time. The snapshot is timed apart from the
    // planning and is built on the caller's own stack.
    const std::clock_t snapshot_start = std::clock();
    const SourcePathPaintSnapshot paint(paths, {}, index, ledger);
    const double snapshot_cpu = static_cast<double>(std::clock() - snapshot_start) / CLOCKS_PER_SEC;
    const SourceDrawingPaintView snapshot = make_source_drawing_paint_view(page.state, index, &paint);
    // The counters start fresh in each call, so the tiled and the heaped page report their work
    // separately.
    SourceDrawingPlanningWork work;
    SourceDrawingCompileInput input;
    // The input holds only addresses of locals in this function, so index, snapshot, page and
    // model must all stay alive until planning has returned.
    input.object_index = &index;
    input.paint_view = &snapshot;
    input.ownership = &page.state;
    input.drawing_path_groups = &page.groups;
    input.drawing_path_group_tokens = &page.tokens;
    // An empty page model: the leaf planner proves every drawing's path bundle (no picture pairs).
    const olvan::common::Page model;
    input.page = &model;
    input.page_number = 1;
    input.work = &work;
    SourceDrawingPageReport report;
    std::size_t plans = 0;
    std::clock_t cpu = 0;
    // The lambda writes the plan count and the time through references, and both are read only
    // after this call. The clock is read inside it so that starting the thread stays out of the
    // figure.
    drawing_group_test::run_on_small_stack(256 * 1024, [&] {
        const std::clock_t start = std::clock();
        plans = plan_source_drawing_group_output_page(input, &report).size();
        cpu = std::clock() - start;
    });
    std::printf(
        "%s page of %u paths: snapshot %.3f s CPU, planning %.3f s CPU, kept %zu, candidates %zu, pair tests %llu, "
        "search steps %llu, "
        "record visits %llu, closure passes %llu\n",
        heap ? "heaped" : "tiled", n, snapshot_cpu, static_cast<double>(cpu) / CLOCKS_PER_SEC, plans,
        report.units.size() + plans, static_cast<unsigned long long>(work.pair_tests),
        static_cast<unsigned long long>(work.search_steps), static_cast<unsigned long long>(work.record_visits),
        static_cast<unsigned long long>(work.closure_passes));
}

}  // namespace

int main(int argc, char** argv) {
    // This mode needs no PDF, so it runs and returns before the library is initialised or a work
    // folder is made.
    if (argc == 3 && std::string(argv[1]) == "--paths") {
        const auto n = static_cast<uint32_t>(std::stoul(argv[2]));
        plan_made_up_page(n, false);
        plan_made_up_page(n, true);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--units] FILE.pdf...\n", argv[0]);
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // The process id in the name keeps runs going on at the same time out of each other's folder.
    const fs::path work = fs::temp_directory_path() / ("bench_drawing_groups_" + std::to_string(::getpid()));
    fs::create_directories(work);
    bool units = false;
    int files_failed = 0;
    std::map<std::string, int> all_reasons;
    std::size_t all_pages = 0, all_planned = 0, all_committed = 0, all_units = 0, all_certified = 0;
    for (int a = 1; a < argc; ++a) {
        // The switch takes effect from its place on the line onwards: with "a.pdf --units b.pdf"
        // only b.pdf gets its candidates listed.
        if (std::string(argv[a]) == "--units") {
            units = true;
            continue;
        }
        const fs::path source = argv[a];
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        const quarnel::base::InternalConvertOptions options{o};
        // The conversion is driven step by step because the reports are read from this object
        // afterwards. The steps must run in this order, and the first one to return nonzero stops
        // the rest.
        Docx word(source.string(), "", (work / (source.stem().string() + ".docx")).string(), options);
        if (word.parse_document_original_data() != 0 || word.process_pages() != 0 ||
            word.prepare_document_for_save() != 0) {
            std::printf("%s: not converted\n", source.filename().c_str());
            // A failed file adds nothing to the totals and only turns the exit code to 1; the
            // remaining files are still processed.
            ++files_failed;
            continue;
        }
        std::map<std::string, int> reasons;
        std::size_t committed = 0, planned = 0, certified = 0, unit_count = 0;
        // This refers to data reached through the converter, so it is used only within this turn
        // of the loop, while word exists.
        const auto& reports = word.get_drawing_group_reports();
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const SourceDrawingPageReport& r = reports[i];
            std::size_t kept = 0, accepted = 0, page_certified = 0;
            for (const auto& u : r.units) {
                kept += u.kept ? 1 : 0;
                accepted += u.accepted ? 1 : 0;
                page_certified += u.vector_certified ? 1 : 0;
                // Every occurrence counts, so two candidates blocked for the same reason add 2.
                // The prefixes "vector:" and "page:" keep equal texts from the three sources apart
                // in the one map.
                for (const auto& b : u.blockers) ++reasons[b];
                for (const auto& b : u.vector_reasons) ++reasons["vector:" + b];
            }
            for (const auto& b : r.reasons) ++reasons["page:" + b];
            // Planned and committed count pages, whereas certified and unit_count count
            // candidates, so the summary figures are not all shares of one total.
            planned += r.planned ? 1 : 0;
            committed += r.committed ? 1 : 0;
            certified += page_certified;
            unit_count += r.units.size();
            // Committed takes precedence over planned in the label. The string made by joined
            // lasts until the call ends, which is long enough for its c_str.
            std::printf("%s page %zu: %s, candidates %zu (kept %zu, accepted %zu, certified %zu)%s%s\n",
                        source.filename().c_str(), i + 1,
                        r.committed ? "committed" : (r.planned ? "planned" : "not planned"), r.units.size(), kept,
                        accepted, page_certified, r.reasons.empty() ? "" : ", page reasons ",
                        joined(r.reasons).c_str());
            if (!units) continue;
            for (const auto& u : r.units) {
                std::printf("  %s %s%s%s children %llu objects %llu->%llu tokens %zu%s%s%s%s\n", u.unit_id.c_str(),
                            u.kept ? "kept" : "dropped", u.accepted ? " accepted" : "",
                            u.vector_certified ? " certified" : "", static_cast<unsigned long long>(u.children),
                            static_cast<unsigned long long>(u.objects_before),
                            static_cast<unsigned long long>(u.objects_after), u.tokens.size(),
                            u.blockers.empty() ? "" : " blockers ", joined(u.blockers).c_str(),
                            u.vector_reasons.empty() ? "" : " vector ", joined(u.vector_reasons).c_str());
            }
        }
        std::printf("%s: %zu pages, planned %zu, candidates %zu, certified %zu, committed %zu",
                    source.filename().c_str(), reports.size(), planned, unit_count, certified, committed);
        for (const auto& [r, n] : reasons) std::printf(", %s %d", r.c_str(), n);
        std::printf("\n");
        // Folded in only after the file's own line is printed, so that line shows this file's
        // counts alone.
        for (const auto& [r, n] : reasons) all_reasons[r] += n;
        all_pages += reports.size();
        all_planned += planned;
        all_committed += committed;
        all_units += unit_count;
        all_certified += certified;
    }
    std::printf("all: %zu pages, planned %zu, candidates %zu, certified %zu, committed %zu\n", all_pages, all_planned,
                all_units, all_certified, all_committed);
    for (const auto& [r, n] : all_reasons) std::printf("  %s %d\n", r.c_str(), n);
    fs::remove_all(work);
    return files_failed == 0 ? 0 : 1;
}
