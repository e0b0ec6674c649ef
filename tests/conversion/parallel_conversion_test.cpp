// Conversions on several threads at once: each thread's document, pages and output are its own.
// The ThreadSanitizer run of scripts/sanitize.sh runs this test.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "conversion/library_manager.h"
#include "conversion/quarnel_conversion.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

TEST(ParallelConversion, EightImageConversionsOnEightThreads) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    char pattern[] = "/tmp/qel_parallel_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    constexpr int kThreads = 8;
    // Half the threads share one document, the others each read their own.
    const std::string shared = (dir / "shared.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_headings_pdf(shared));
    std::vector<std::string> inputs;
    for (int i = 0; i < kThreads; ++i) {
        if (i % 2 == 0) {
            inputs.push_back(shared);
            continue;
        }
        inputs.push_back((dir / ("own" + std::to_string(i) + ".pdf")).string());
        ASSERT_TRUE(qel_fixtures::write_long_pdf(inputs.back(), 3));
    }
    std::vector<int> codes(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ConvertOptions o;
            o.image_type = 3;  // PNG
            o.image_scale = 0.5f;
            std::strcpy(o.page_ranges, "1-2");
            const std::string out = (dir / ("out" + std::to_string(i))).string();
            codes[i] = QELPDFConversion::StartPDFToImage(inputs[i].c_str(), "", out.c_str(), o, nullptr);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[i], 0);
        for (const char* name : {"image_1.png", "image_2.png"}) {
            const cv::Mat page = cv::imread((dir / ("out" + std::to_string(i)) / name).string());
            EXPECT_EQ(page.size(), cv::Size(306, 396)) << name;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
