// Why Word drawings became pictures: each file is converted to Word with Debug logging, and the
// reasons the log gives are counted per file: the vector export's refusal of a group ("Path
// group drawn as a picture"), and the stacking decision of every group.
//
//   bench_drawing_fallbacks [--pages RANGES] FILE.pdf...
//
// --pages limits every conversion to those pages (as qelpdf's --pages).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "utils/logger.h"

namespace fs = std::filesystem;

namespace {

struct Tally {
    std::mutex mutex;
    std::map<std::string, int> pictured;
    std::map<std::string, int> stacking;
};

// The value of "reason=" to the end of the line.
std::string reason_of(const std::string& line) {
    const auto at = line.find("reason=");
    return at == std::string::npos ? std::string("(none)") : line.substr(at + 7);
}

}  // namespace

int main(int argc, char** argv) {
    std::string pages;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
            pages = argv[++i];
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--pages RANGES] FILE.pdf...\n", argv[0]);
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    const fs::path work = fs::temp_directory_path() / ("qel_drawing_fallbacks_" + std::to_string(::getpid()));
    fs::create_directories(work);
    for (const std::string& file : files) {
        auto tally = std::make_shared<Tally>();
        quarnel::detail::set_log_line_observer([tally](const std::string& line) {
            const bool pictured = line.find("Path group drawn as a picture.") != std::string::npos;
            const bool stacked = line.find("Path group stacking.") != std::string::npos;
            if (!pictured && !stacked) return;
            std::lock_guard<std::mutex> lock(tally->mutex);
            ++(pictured ? tally->pictured : tally->stacking)[reason_of(line)];
        });
        quarnel::LogConfig config = quarnel::get_log_config();
        config.console = false;
        config.level = quarnel::LogLevel::Debug;
        quarnel::set_log_config(config);
        quarnel::shutdown_logger();
        quarnel::set_log_level(quarnel::LogLevel::Debug);

        quarnel::base::ConvertOptions o;
        o.include_images = true;
        if (!pages.empty()) std::snprintf(o.page_ranges, sizeof o.page_ranges, "%s", pages.c_str());
        const fs::path out = work / (fs::path(file).stem().string() + ".docx");
        const int rc = quarnel::conversion::QELPDFConversion::StartPDFToWord(file.c_str(), "", out.c_str(), o, nullptr);
        quarnel::shutdown_logger();  // every queued line reaches the observer
        quarnel::detail::set_log_line_observer({});
        std::lock_guard<std::mutex> lock(tally->mutex);
        std::printf("%s: conversion %d\n", fs::path(file).filename().c_str(), rc);
        for (const auto* part : {&tally->pictured, &tally->stacking}) {
            std::printf("  %s\n", part == &tally->pictured ? "pictured by the vector export:" : "stacking:");
            for (const auto& [reason, n] : *part) std::printf("    %6d  %s\n", n, reason.c_str());
        }
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return 0;
}
