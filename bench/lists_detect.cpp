// Numbering-marker detection over 10,000 lines: one pass line by line (single-line route of the
// list profile) and one pass as blocks of 25 lines through the two-pass block detector.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lists/list_utils.h"

using namespace quarnel::utils;

namespace {

std::vector<std::string> makeLines(std::size_t count) {
    const std::vector<std::string> shapes = {
        "%d. Introduction to the subject and its scope",
        "(%d) Requirements of the contract in force",
        "1.%d.2 Definitions used throughout this document",
        "continued text of the previous item, wrapping onto a second line of prose",
        "%d) apples, pears and 2 cups of flour",
        "第%d条 本办法自发布之日起施行。",
        "一、总则与适用范围",
        "• bullet item with some words after it",
        "iv. Revenue recognised in %d",
        "2021年度报告 第%d页",
        "b) the second option among several",
        "가. 개요 및 범위",
        "① 内容说明",
        "10: 30 meeting at the main office",
        "Plain sentence without any marker at all, as most body text is.",
    };
    std::vector<std::string> lines;
    lines.reserve(count);
    char buf[256];
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& s = shapes[i % shapes.size()];
        // The shape itself is the format string, so it may hold at most one %d, and a literal
        // percent sign must be written %%. Shapes without %d ignore the extra argument. Text past
        // 255 bytes would be cut.
        std::snprintf(buf, sizeof buf, s.c_str(), static_cast<int>(i % 40 + 1));
        lines.emplace_back(buf);
    }
    return lines;
}

}  // namespace

int main() {
    const std::vector<std::string> lines = makeLines(10000);
    NumberingOptions single = MakeListNumberingOptions();
    single.batch_mode = false;
    single.absorb_delimiters = true;
    single.require_content = true;
    NumberingOptions blocks = MakeListNumberingOptions();
    blocks.absorb_delimiters = true;
    blocks.require_content = true;

    using clock = std::chrono::steady_clock;
    std::size_t matched = 0;
    // The best of three rounds is kept, which damps noise from other processes. The start value
    // only has to exceed any real time.
    double best_single = 1e9, best_block = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto t0 = clock::now();
        // Restarts each round, so the printed total covers one round. A line matched on both
        // routes counts twice.
        std::size_t m = 0;
        for (const std::string& l : lines) m += detectListNumbering(l, &single).matched ? 1 : 0;
        auto t1 = clock::now();
        for (std::size_t i = 0; i < lines.size(); i += 25) {
            // Copying the lines into the block falls inside the timed span, so the block figure
            // includes it. The min keeps a short last block within the vector.
            std::vector<std::string> b(lines.begin() + i, lines.begin() + std::min(lines.size(), i + 25));
            for (const MatchResult& r : detectBatchTwoPass(b, &blocks)) m += r.matched ? 1 : 0;
        }
        auto t2 = clock::now();
        best_single = std::min(best_single, std::chrono::duration<double, std::milli>(t1 - t0).count());
        best_block = std::min(best_block, std::chrono::duration<double, std::milli>(t2 - t1).count());
        matched = m;
    }
    std::printf("lines: %zu, markers found (both passes): %zu\n", lines.size(), matched);
    std::printf("single-line detection of 10000 lines: %.1f ms\n", best_single);
    std::printf("block detection of 10000 lines (blocks of 25): %.1f ms\n", best_block);

    // Hostile long lines (digit groups that never close, letters after a marker, a run of
    // opening brackets) at n and 4n: linear work takes about 4 times as long, quadratic 16.
    const auto hostile = [](int n) {
        // For n = 2 the three lines are "1 1 x", "1. a b a b " and "((((1", so every length grows
        // linearly with n.
        std::string groups, letters = "1. ";
        for (int i = 0; i < n; ++i) groups += "1 ";
        groups += "x";
        for (int i = 0; i < n; ++i) letters += "a b ";
        std::string brackets(static_cast<std::size_t>(n) * 2, '(');
        brackets += "1";
        return std::vector<std::string>{groups, letters, brackets};
    };
    double hostile_ms[2] = {1e9, 1e9};
    // The second length must stay four times the first, or the printed ratio loses its meaning.
    const int lengths[2] = {15000, 60000};
    for (int k = 0; k < 2; ++k) {
        const std::vector<std::string> block_lines = hostile(lengths[k]);
        for (int round = 0; round < 3; ++round) {
            auto t0 = clock::now();
            (void)detectBatchTwoPass(block_lines, &blocks);
            // Both routes share one time, so the ratio alone can't tell which of them grew.
            for (const std::string& l : block_lines) (void)detectListNumbering(l, nullptr);
            auto t1 = clock::now();
            hostile_ms[k] = std::min(hostile_ms[k], std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    // The 1e-3 floor avoids dividing by zero. The ratio is only printed and doesn't affect the
    // exit status.
    std::printf("hostile lines at n=%d: %.1f ms, at 4n: %.1f ms (ratio %.1f; linear about 4)\n", lengths[0],
                hostile_ms[0], hostile_ms[1], hostile_ms[1] / std::max(hostile_ms[0], 1e-3));
    return 0;
}
