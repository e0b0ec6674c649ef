// Conversions on several threads at once: each thread's document, pages and output are its own.
// The ThreadSanitizer run of scripts/sanitize.sh runs this test.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "conversion/library_manager.h"
#include "fixtures.h"
#include "formats/quarnel_conversion.h"

namespace {

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

TEST(ParallelConversion, EightImageConversionsOnEightThreads) {
    // Runs once on the main thread, before any worker starts a conversion.
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and not a
    // pointer to a literal.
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
    // Sized before the threads start, so each worker writes only its own element and needs no
    // lock. A slot still at -1 fails the check for 0 below.
    std::vector<int> codes(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while workers run; everything
        // else is shared by reference and must outlive the joins.
        threads.emplace_back([&, i] {
            ConvertOptions o;
            o.image_type = 3;  // PNG
            o.image_scale = 0.5f;
            std::strcpy(o.page_ranges, "1-2");
            const std::string out = (dir / ("out" + std::to_string(i))).string();
            codes[i] = QELPDFConversion::StartPDFToImage(inputs[i].c_str(), "", out.c_str(), o, nullptr);
        });
    }
    // Joining comes before any read of the codes or output, and before the vector is destroyed,
    // since destroying a joinable std::thread ends the process.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[i], 0);
        for (const char* name : {"image_1.png", "image_2.png"}) {
            const cv::Mat page = cv::imread((dir / ("out" + std::to_string(i)) / name).string());
            // At scale 0.5, 306 x 396 pixels corresponds to a 612 x 792 page. cv::imread returns
            // an empty Mat for a missing or unreadable file, so that case fails here too.
            EXPECT_EQ(page.size(), cv::Size(306, 396)) << name;
        }
    }
    fs::remove_all(dir);
}

// A file that cannot be opened reads as an empty string, which is why the sequential pass asserts
// that its text is not empty.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plain-text conversions on eight threads at once (each document with its own engine context,
// fonts, pictures, rules and tables) write exactly what the same conversion writes alone.
TEST(ParallelConversion, EightTextConversionsMatchTheirSequentialOutput) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    char pattern[] = "/tmp/qel_parallel_txt_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::vector<std::string> documents;
    // Records the path first, then writes the document there. The writer is a plain function
    // pointer, so only functions of that exact signature or lambdas without captures fit.
    const auto add = [&](const char* name, bool (*write)(const std::string&)) {
        documents.push_back((dir / name).string());
        return write(documents.back());
    };
    ASSERT_TRUE(add("headings.pdf", [](const std::string& p) { return qel_fixtures::write_headings_pdf(p); }));
    ASSERT_TRUE(add("table.pdf", qel_fixtures::write_ruled_table_pdf));
    ASSERT_TRUE(add("layout.pdf", qel_fixtures::write_layout_page_pdf));
    ASSERT_TRUE(add("long.pdf", [](const std::string& p) { return qel_fixtures::write_long_pdf(p, 4); }));
    // Both passes go through this lambda, so their options are identical. It only reads the shared
    // list of documents, which no longer changes once threads run.
    const auto convert = [&](std::size_t doc, const std::string& out) {
        ConvertOptions o;
        o.include_images = true;
        o.include_annotations = true;
        return QELPDFConversion::StartPDFToTxt(documents[doc].c_str(), "", out.c_str(), o, nullptr);
    };
    std::vector<std::string> expected;
    // The reference texts are made one at a time before any thread exists.
    for (std::size_t d = 0; d < documents.size(); ++d) {
        const fs::path out = dir / ("alone" + std::to_string(d) + ".txt");
        ASSERT_EQ(convert(d, out.string()), 0) << documents[d];
        expected.push_back(read_text(out));
        ASSERT_FALSE(expected.back().empty()) << documents[d];
    }
    constexpr int kThreads = 8;  // every document on two threads at once
    std::vector<int> codes(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // With four documents, i = 1 and i = 5 both read table.pdf but write together1.txt and
            // together5.txt, so input is shared and output never is.
            codes[i] = convert(i % documents.size(), (dir / ("together" + std::to_string(i) + ".txt")).string());
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(documents[i % documents.size()]);
        EXPECT_EQ(codes[i], 0);
        EXPECT_EQ(read_text(dir / ("together" + std::to_string(i) + ".txt")), expected[i % documents.size()]);
    }
    fs::remove_all(dir);
}

}  // namespace
