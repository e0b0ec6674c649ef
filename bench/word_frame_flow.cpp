// Which rule keeps each text frame of a page-layout Word output out of the body flow: converts
// each file to Word (page layout) and prints, per file, the frames kept by the reason the builder
// gave, most first.
//
//   bench_word_frame_flow [--pages RANGES] [--keep DIR] FILE.pdf...

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/format/word_tuning.h"
#include "model/convert_options.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

int main(int argc, char** argv) {
    std::string pages;
    std::string keep;
    // The default model folder is found from the program's own path as typed in argv[0]. With a
    // bare program name the parent path is empty, so it is resolved against the current directory.
    std::string model = (fs::path(argv[0]).parent_path() / "../src/quarnelconversion.libs/vistrel-model").string();
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option counts only when a value follows it, which keeps ++i inside argv; as the last
        // argument it is taken as a file name.
        if (arg == "--pages" && i + 1 < argc) {
            pages = argv[++i];
        } else if (arg == "--model" && i + 1 < argc) {
            model = argv[++i];
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--pages RANGES] [--model DIR] [--keep DIR] FILE.pdf...\n", argv[0]);
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // A model that can't be set is not fatal: the result goes into enable_ai_layout for each file,
    // so the counts then come from a run without it.
    const bool layout_model = quarnel::common::LibraryManager::SetVistrelModel(model.c_str(), -1) == 0;
    if (!layout_model)
        std::fprintf(stderr, "no vision model at %s: the page layout is read without it\n", model.c_str());
    const fs::path work = keep.empty() ? fs::temp_directory_path() / "qel_frame_flow" : fs::path(keep);
    std::error_code ec;
    fs::create_directories(work, ec);
    int failed = 0;
    for (const std::string& file : files) {
        // Declared inside the loop so that counts start empty for each file, and before the scope,
        // which is destroyed first: the map outlives the tuning that points to it.
        std::map<std::string, std::size_t> refusals;
        quarnel::conversion::docx::WordTuning tuning;
        tuning.frame_flow_refusals = &refusals;
        const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
        const fs::path out = work / (fs::path(file).stem().string() + "_flow.docx");
        // The name depends only on the input's stem, so a.pdf from two folders gives the same
        // a_flow.docx and the later run replaces the earlier.
        fs::remove(out, ec);
        ConvertOptions o;
        o.include_images = true;
        o.include_annotations = true;
        o.enable_ai_layout = layout_model;
        if (!pages.empty()) std::snprintf(o.page_ranges, sizeof o.page_ranges, "%s", pages.c_str());
        const int rc = QELPDFConversion::StartPDFToWord(file.c_str(), "", out.c_str(), o, nullptr);
        if (rc != 0) {
            std::printf("%s: conversion failed: %d\n", file.c_str(), rc);
            ++failed;
            continue;
        }
        std::vector<std::pair<std::string, std::size_t>> rows(refusals.begin(), refusals.end());
        // The map yields reasons in alphabetical order and the stable sort keeps that order for
        // ties: a 2, b 5, c 2 prints as b, a, c.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::size_t total = 0;
        for (const auto& r : rows) total += r.second;
        std::printf("%s: %zu frames kept out of the flow\n", fs::path(file).filename().c_str(), total);
        for (const auto& [reason, count] : rows) std::printf("  %6zu  %s\n", count, reason.c_str());
        if (keep.empty()) fs::remove(out, ec);
    }
    // Not recursive: a folder that still holds something stays, and the error is left in ec.
    if (keep.empty()) fs::remove(work, ec);
    return failed == 0 ? 0 : 1;
}
