// What the Word format predicts and records for each page, before the body is written: the
// page's output records (tokens and how many are proven complete), its predicted outputs
// (manifest) and why a prediction is incomplete, the drawings and path pictures it holds, its
// predicted anchors and whether the body contract expected from them is exact.
//
//   bench_word_outputs [--check] FILE.pdf...
//
// Prints one line per page and, per file, the pages without an output record or manifest.
// Per file it also prints what the paint snapshots of the pages hold and what the proofs between
// their paths found. With --check every page is written to a file of its own with its contract checked against
// the body the builder emits (as for a page whose outputs a drawing group replaced), and the
// number of pages written a second time is printed.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "conversion/library_manager.h"
#include "formats/word/format/docx.h"
#include "model/convert_options.h"

namespace fs = std::filesystem;
using namespace quarnel::conversion::docx;

namespace {

struct PaintProofTally {
    std::size_t snapshots = 0, records = 0, trusted = 0, pairs = 0, truncated = 0;
    std::size_t relation[3] = {0, 0, 0};
    // Why pairs stayed undecided: a path without a support model, a stroke, a curve.
    std::size_t undecided_without_support = 0, undecided_stroked = 0, undecided_curved = 0;
    uint64_t most_crossings = 0, most_edge_tests = 0, most_fill_tests = 0, most_box_tests = 0;

    void add(const SourcePathPaintSnapshot& s) {
        ++snapshots;
        records += s.records.size();
        for (const auto& r : s.records) trusted += r.blockers.empty() ? 1 : 0;
        bool cut = false;
        uint64_t box_tests = 0;
        const auto candidates = s.support_candidate_pairs(100000, &cut, &box_tests);
        truncated += cut ? 1 : 0;
        most_box_tests = std::max(most_box_tests, box_tests);
        pairs += candidates.size();
        for (const auto& [a, b] : candidates) {
            SourcePathSupportProofWork work;
            const uint8_t found = s.support_relation(a, b, nullptr, &work);
            ++relation[found];
            if (found == kSupportUndecided) {
                const auto& ga = s.support_geometries[a];
                const auto& gb = s.support_geometries[b];
                if (ga.kind == kSupportNone || gb.kind == kSupportNone) {
                    ++undecided_without_support;
                } else if (ga.stroked || gb.stroked) {
                    ++undecided_stroked;
                } else {
                    ++undecided_curved;
                }
            }
            most_crossings = std::max(most_crossings, work.crossing_evaluations);
            most_edge_tests = std::max(most_edge_tests, work.edge_pair_tests);
            most_fill_tests = std::max(most_fill_tests, work.fill_tests);
        }
    }
    void print() const {
        std::printf(
            "; paint snapshots %zu, paths %zu (trusted %zu), pairs to prove %zu%s (disjoint %zu, overlapping %zu, "
            "undecided %zu: no support %zu, stroked %zu, curved %zu), most work of a proof: crossings %llu, edge pairs "
            "%llu, fill tests %llu; most box "
            "tests of a page %llu",
            snapshots, records, trusted, pairs, truncated > 0 ? " (truncated)" : "", relation[1], relation[2],
            relation[0], undecided_without_support, undecided_stroked, undecided_curved,
            static_cast<unsigned long long>(most_crossings), static_cast<unsigned long long>(most_edge_tests),
            static_cast<unsigned long long>(most_fill_tests), static_cast<unsigned long long>(most_box_tests));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf...\n", argv[0]);
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    const fs::path work = fs::temp_directory_path() / ("bench_word_outputs_" + std::to_string(::getpid()));
    fs::create_directories(work);
    int files_failed = 0;
    bool check = false;
    for (int a = 1; a < argc; ++a) {
        if (std::string(argv[a]) == "--check") {
            check = true;
            continue;
        }
        const fs::path source = argv[a];
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        o.split_pages = check;
        const quarnel::base::InternalConvertOptions options{o};
        fs::create_directories(work / source.stem());
        Docx word(source.string(), "", (work / source.stem() / (source.stem().string() + ".docx")).string(), options);
        if (word.parse_document_original_data() != 0 || word.process_pages() != 0) {
            std::printf("%s: not converted\n", source.filename().c_str());
            ++files_failed;
            continue;
        }
        // The paint snapshots, before the document is prepared (which gives them back): how many
        // output paths can be trusted, how many pairs of them need a proof, what the proofs found
        // and the most work one of them took.
        PaintProofTally tally;
        for (std::size_t i = 0; i < word.get_source_page_states().size(); ++i) {
            if (const SourcePathPaintSnapshot* snapshot = word.get_page_paint_snapshot(i)) tally.add(*snapshot);
        }
        if (word.prepare_document_for_save() != 0) {
            std::printf("%s: not converted\n", source.filename().c_str());
            ++files_failed;
            continue;
        }
        std::size_t without = 0;
        std::map<std::string, int> reasons;
        std::map<std::string, int> contract_reasons;
        std::size_t exact = 0;
        const auto& states = word.get_source_page_states();
        for (std::size_t i = 0; i < states.size(); ++i) {
            const SourcePageOutputOwnershipState& s = states[i];
            std::size_t complete = 0, drawings = 0, visuals = 0;
            for (const auto& r : s.records) {
                complete += r.complete ? 1 : 0;
                drawings += r.kind == kOutputPathDrawing ? 1 : 0;
                visuals += r.kind == kOutputPathVisual ? 1 : 0;
            }
            std::string why;
            for (const std::string& r : s.manifest_reasons) {
                why += (why.empty() ? "" : ",") + r;
                ++reasons[r];
            }
            if (!s.enabled) ++without;
            const WordBodyEmissionContract contract = make_expected_word_body_emission_contract(s);
            exact += contract.exact ? 1 : 0;
            for (const std::string& r : contract.reasons) ++contract_reasons[r];
            std::printf(
                "%s page %zu: records %zu (complete %zu, drawings %zu, path pictures %zu), manifest %zu %s%s, "
                "anchors %zu, contract %s\n",
                source.filename().c_str(), i + 1, s.records.size(), complete, drawings, visuals, s.manifest.size(),
                s.manifest_complete ? "complete" : "incomplete", why.empty() ? "" : (" (" + why + ")").c_str(),
                s.anchor_predictions.size(), contract.exact ? "exact" : "inexact");
        }
        int retried = -1;
        if (check) {
            for (SourcePageOutputOwnershipState& s : word.get_source_page_states()) s.replacements.push_back({});
            if (word.save_document() == 0) retried = word.get_contract_retry_count();
        }
        std::printf("%s: %zu pages, %zu without output records", source.filename().c_str(), states.size(), without);
        if (check) std::printf(", pages written again %d", retried);
        for (const auto& [r, n] : reasons) std::printf(", %s %d", r.c_str(), n);
        std::printf("; contracts exact %zu", exact);
        tally.print();
        for (const auto& [r, n] : contract_reasons) std::printf(", %s %d", r.c_str(), n);
        std::printf("\n");
    }
    fs::remove_all(work);
    return files_failed == 0 ? 0 : 1;
}
