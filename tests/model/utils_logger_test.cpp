/*
 * Checks the placeholder formatter by direct calls, then drives the logger end to end through a
 * spdlog thread pool. The fixture installs an observer that stores each line it receives in a
 * vector behind a mutex; tests log on their own threads and block in wait_for_line until the
 * wanted ending turns up. The logger is global state, so the fixture shuts it down and sets a
 * config both before and after each test. That a message was dropped is proved by first waiting
 * for one logged later, which depends on the order of the queue.
 */
#include "utils/logger.h"

#include <gtest/gtest.h>
#include <spdlog/async.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <cstdio>

namespace {

using quarnel::LogLevel;
using quarnel::detail::CompatLogFormat;
using quarnel::detail::LogFormatValue;

// ---------------------------------------------------------------------------------------------
// Placeholder formatter

TEST(UtilsLogFormat, PlaceholdersBracesAndExtraArguments) {
    // Placeholders are filled from left to right, and one that finds no argument left stays in the
    // text.
    EXPECT_EQ(CompatLogFormat("x={} y={}", 5), "x=5 y={}");
    EXPECT_EQ(CompatLogFormat("{{}}"), "{}");
    // Read from the left: "{{" gives "{", "{}" takes the 7 and "}}" gives "}".
    EXPECT_EQ(CompatLogFormat("{{{}}}", 7), "{7}");
    // Surplus arguments are appended rather than lost; the leading space is there even when the
    // format is empty.
    EXPECT_EQ(CompatLogFormat("", 1, "a"), " [extra args: 1 a]");
    EXPECT_EQ(CompatLogFormat("a={}", 1, 2), "a=1 [extra args: 2]");
    EXPECT_EQ(CompatLogFormat("a={} b={}", "x", std::string("y")), "a=x b=y");
    // Brace forms other than "{}", "{{" and "}}" are copied and take no argument.
    EXPECT_EQ(CompatLogFormat("{0} {:.2f} { } }{ {", 1), "{0} {:.2f} { } }{ { [extra args: 1]");
    EXPECT_EQ(CompatLogFormat("end{"), "end{");
    EXPECT_EQ(CompatLogFormat("}}x{{"), "}x{");
    EXPECT_EQ(CompatLogFormat("no args {}"), "no args {}");
    EXPECT_EQ(CompatLogFormat(""), "");
}

// The value is neither zero nor printable, so the expected "3" shows that a byte-sized enum is
// written as a number, not as the character with that code.
enum class Colour : std::uint8_t { Red = 3 };

TEST(UtilsLogFormat, ArgumentTexts) {
    const char* null_text = nullptr;
    // The variable gives the null its const char* type; a bare nullptr would have a type of its
    // own.
    EXPECT_EQ(LogFormatValue(null_text), "(null)");
    EXPECT_EQ(LogFormatValue(true), "true");
    EXPECT_EQ(LogFormatValue(false), "false");
    EXPECT_EQ(LogFormatValue(2.5f), "2.5");
    EXPECT_EQ(LogFormatValue(0.5), "0.5");
    // Six significant digits: 1.234567 is rounded to 1.23457.
    EXPECT_EQ(LogFormatValue(1234567.0f), "1.23457e+06");
    // This value has no positive counterpart in 64 bits, so negating it before printing the digits
    // would overflow.
    EXPECT_EQ(LogFormatValue(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(LogFormatValue(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(LogFormatValue(std::int32_t{-7}), "-7");
    EXPECT_EQ(LogFormatValue(std::uint8_t{200}), "200");  // a number, not a character
    EXPECT_EQ(LogFormatValue('c'), "c");
    EXPECT_EQ(LogFormatValue(Colour::Red), "3");
    // Error being 3 is what makes the cast of 4 in the level test a value just past the last
    // threshold.
    EXPECT_EQ(LogFormatValue(LogLevel::Error), "3");
    EXPECT_EQ(LogFormatValue(std::string_view("view")), "view");
    EXPECT_EQ(LogFormatValue(std::filesystem::path("/a b/c.pdf")), "/a b/c.pdf");
    // A fixed buffer without a terminating NUL is read only up to its end.
    const char buffer[3] = {'a', 'b', 'c'};
    EXPECT_EQ(LogFormatValue(buffer), "abc");
    // The other six elements are NUL, and the text has to end at the first of them, giving length
    // 2 and not 8.
    const char padded[8] = "ab";
    EXPECT_EQ(LogFormatValue(padded), "ab");
}

// ---------------------------------------------------------------------------------------------
// The logger

class UtilsLoggerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // An async spdlog logger holds only a weak reference to its pool, so one created earlier
        // would lose its pool when the new one replaces it.
        quarnel::shutdown_logger();
        // One worker keeps the lines in queue order, so "line B arrived" proves "line A was dropped".
        spdlog::init_thread_pool(8192, 1);
    }

    void SetUp() override {
        quarnel::shutdown_logger();
        quarnel::LogConfig config;
        config.console = false;
        quarnel::set_log_config(config);
        // The vector is shared with whichever thread delivers the line, so it is only touched
        // under mutex_.
        quarnel::detail::set_log_line_observer([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
            cv_.notify_all();
        });
    }

    void TearDown() override {
        quarnel::shutdown_logger();
        // The observer captures this fixture object and must be replaced before the object is
        // destroyed.
        quarnel::detail::set_log_line_observer({});
        quarnel::set_log_config(quarnel::LogConfig{});
    }

    // Waits until a line ends with `text`; returns that line or "" after the time-out.
    std::string wait_for_line(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string found;
        // The predicate runs before the first wait, so a line that came earlier is found at once.
        // The lock is released while waiting, which lets the observer add lines. On a time-out
        // found is still empty, so the result of wait_for is not needed.
        cv_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& l : lines_) {
                // The size is compared first because the unsigned subtraction would wrap for a
                // line shorter than the text. For "m1" and a line of 40 characters the comparison
                // starts at 38.
                if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) {
                    found = l;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Returns a copy, so callers can loop over it without holding the lock.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Takes the mutex through lines(), so it must not be called with the mutex held. A false
    // result covers only the lines received so far; wait for a later line first.
    bool any_line_contains(const std::string& text) {
        for (const auto& l : lines()) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

TEST_F(UtilsLoggerTest, BelowDefaultThresholdNothingIsBuiltOrCreated) {
    EXPECT_FALSE(quarnel::is_log_enabled(LogLevel::Info));
    EXPECT_TRUE(quarnel::is_log_enabled(LogLevel::Warning));
    int evaluated = 0;
    // Only the macro can skip its arguments; a plain call such as log_info evaluates them before
    // it is entered, so the counter is used here alone.
    QEL_LOG_INFO("value={}", ++evaluated);
    quarnel::log_info("value={}", 1);
    quarnel::log_message(LogLevel::Debug, nullptr, nullptr, 0, "dropped");
    EXPECT_EQ(evaluated, 0) << "arguments of a disabled message must not be evaluated";
    EXPECT_EQ(spdlog::get("quarnel"), nullptr) << "a disabled message must not create the logger";

    // The counter ending at exactly 1 also shows that the macro does not evaluate its argument
    // twice.
    QEL_LOG_ERROR("value={}", ++evaluated);
    EXPECT_EQ(evaluated, 1);
    EXPECT_FALSE(wait_for_line("value=1").empty());
    EXPECT_NE(spdlog::get("quarnel"), nullptr);
}

TEST_F(UtilsLoggerTest, LinePatternAndLevelNames) {
    quarnel::set_log_level(LogLevel::Debug);
    quarnel::log_debug("d {}", 1);
    quarnel::log_info("i {}", 2);
    quarnel::log_warning("w {}", 3);
    quarnel::log_error("e {}", 4);
    const std::regex pattern(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[(debug|info|warning|error)\] \[tid:\d+\] .+$)");
    const struct {
        const char* text;
        const char* level;
    } cases[] = {{"d 1", "[debug]"}, {"i 2", "[info]"}, {"w 3", "[warning]"}, {"e 4", "[error]"}};
    for (const auto& c : cases) {
        const std::string line = wait_for_line(c.text);
        ASSERT_FALSE(line.empty()) << c.text;
        EXPECT_TRUE(std::regex_match(line, pattern)) << line;
        EXPECT_NE(line.find(c.level), std::string::npos) << line;
    }
}

TEST_F(UtilsLoggerTest, SetLevelCreatesLoggerAndFilters) {
    quarnel::set_log_level(LogLevel::Info);
    auto logger = spdlog::get("quarnel");
    ASSERT_NE(logger, nullptr) << "changing the level creates the logger";
    // Messages pass two filters, the library's threshold and the spdlog logger's own level, and
    // both have to follow set_log_level.
    EXPECT_EQ(logger->level(), spdlog::level::info);
    EXPECT_EQ(quarnel::get_log_level(), LogLevel::Info);

    // Logged ahead of "shown info", so it would already be in the vector by the time that line is
    // found; the check for "hidden" at the end relies on this.
    quarnel::log_debug("hidden debug");
    quarnel::log_info("shown info");
    EXPECT_FALSE(wait_for_line("shown info").empty());

    // A value past Error passes any threshold and is written at the info level.
    quarnel::log_message(static_cast<LogLevel>(4), nullptr, nullptr, 0, "level four");
    const std::string four = wait_for_line("level four");
    ASSERT_FALSE(four.empty());
    EXPECT_NE(four.find("[info]"), std::string::npos) << four;

    quarnel::set_log_level(LogLevel::Error);
    // The pointer was fetched before the change, so this shows the existing logger being adjusted.
    EXPECT_EQ(logger->level(), spdlog::level::err);
    EXPECT_TRUE(quarnel::is_log_enabled(static_cast<LogLevel>(4)));
    EXPECT_FALSE(quarnel::is_log_enabled(LogLevel::Warning));
    quarnel::log_warning("hidden warning");
    quarnel::log_error("shown error");
    EXPECT_FALSE(wait_for_line("shown error").empty());
    EXPECT_FALSE(any_line_contains("hidden"));
}

TEST_F(UtilsLoggerTest, RecordFormsAndLiteralBraces) {
    quarnel::set_log_level(LogLevel::Info);
    quarnel::log_message(LogLevel::Info, "P", "a", 3, "m1");
    quarnel::log_message(LogLevel::Info, "P", nullptr, 0, "m2");
    quarnel::log_message(LogLevel::Info, nullptr, "a", 0, "m3");
    quarnel::log_message(LogLevel::Info, nullptr, "a", 5, "m4");
    quarnel::log_message(LogLevel::Info, nullptr, nullptr, 0, "braces {} {0} {{ stay");
    // Arguments are inserted as they are and not scanned again, so braces inside them neither take
    // an argument nor collapse.
    quarnel::log_info("{} and {}", "{}", "{{");
    // Each record starts with the bracket that closes the thread id, so a stray prefix between the
    // two fails the match.
    const struct {
        const char* tail;
        const char* record;
    } cases[] = {
        {"m1", "] a(3) P: m1"},
        {"m2", "] P: m2"},
        {"m3", "] m3"},
        {"m4", "] a(5) m4"},
        {"stay", "] braces {} {0} {{ stay"},
        {"and {{", "] {} and {{"},
    };
    for (const auto& c : cases) {
        const std::string line = wait_for_line(c.tail);
        ASSERT_FALSE(line.empty()) << c.tail;
        EXPECT_NE(line.find(c.record), std::string::npos) << line;
    }
}

TEST_F(UtilsLoggerTest, NewLoggerAfterShutdownKeepsHostLevel) {
    quarnel::set_log_level(LogLevel::Info);
    quarnel::shutdown_logger();
    EXPECT_EQ(spdlog::get("quarnel"), nullptr);
    quarnel::shutdown_logger();  // a second call has no effect

    // The threshold still says Info; the new logger must not drop Info messages at warn.
    quarnel::log_info("after restart");
    EXPECT_FALSE(wait_for_line("after restart").empty());
    auto logger = spdlog::get("quarnel");
    ASSERT_NE(logger, nullptr) << "the new logger is registered under its name";
    EXPECT_EQ(logger->level(), spdlog::level::info);
}

TEST_F(UtilsLoggerTest, WritesToStandardErrorOnceAndInOrder) {
    quarnel::LogConfig config;
    config.console = true;
    quarnel::set_log_config(config);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The captured text is read without any wait, so console lines must have reached standard
    // error when the log call returns.
    quarnel::log_error("first reason {}", 42);
    quarnel::log_warning("second reason");
    // A host's own line written right after the library call returns.
    std::fputs("host: conversion failed\n", stderr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "") << "log lines must leave standard output to the host";
    const size_t first = err.find("[error] [tid:");
    const size_t second = err.find("] second reason\n");
    const size_t host = err.find("host: conversion failed\n");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("] first reason 42\n"), std::string::npos) << err;
    // Searches again from one past the first hit. If there is no hit, npos + 1 wraps to 0 and the
    // search finds nothing either; the check above reports that case.
    EXPECT_EQ(err.find("first reason", err.find("first reason") + 1), std::string::npos) << "twice:\n" << err;
    // A missing line gives npos, the largest size_t, and "first < second" would then hold by
    // itself, so the test stops here instead.
    ASSERT_NE(second, std::string::npos) << err;
    ASSERT_NE(host, std::string::npos) << err;
    EXPECT_LT(first, second) << err;
    EXPECT_LT(second, host) << err;
}

TEST_F(UtilsLoggerTest, FileSinkFailureIsReportedAndLoggingGoesOn) {
    quarnel::LogConfig config;
    config.console = false;
    // Directories cannot be created under /proc, even by root, so opening the file fails for any
    // user.
    config.file_path = "/proc/self/no-such-dir/quarnel.log";
    quarnel::set_log_config(config);
    ::testing::internal::CaptureStderr();
    quarnel::log_error("still logged");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // With a start position of 0, rfind can match only at the very beginning, so the report has to
    // be the first output.
    EXPECT_EQ(err.rfind("[quarnel][logger] Failed to create log file sink. reason=", 0), 0u) << err;
    EXPECT_FALSE(wait_for_line("still logged").empty());
}

TEST_F(UtilsLoggerTest, RotatingFileSinkWritesPattern) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("utils_logger_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    quarnel::LogConfig config;
    config.console = false;
    config.file_path = (dir / "run.log").string();
    quarnel::set_log_config(config);
    quarnel::log_error("into file");
    ASSERT_FALSE(wait_for_line("into file").empty());
    quarnel::shutdown_logger();
    // The flush is queued behind the message; give the worker a moment.
    std::string content;
    // At most 200 rounds of 10 ms, about 2 seconds. Each round reads the whole file afresh, so a
    // partly written file is simply read again.
    for (int i = 0; i < 200 && content.find("into file") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::FILE* f = std::fopen((dir / "run.log").c_str(), "rb");
        if (!f) continue;
        content.clear();
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
        std::fclose(f);
    }
    EXPECT_NE(content.find("[error] [tid:"), std::string::npos) << content;
    EXPECT_NE(content.find("into file\n"), std::string::npos) << content;
    std::filesystem::remove_all(dir);
}

TEST_F(UtilsLoggerTest, ConcurrentLoggingLosesNothing) {
    quarnel::set_log_level(LogLevel::Info);
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                quarnel::log_info("worker={} i={}", t, i);
                // At i = 150 each worker sets the level it already has, so level changes run
                // against logging in the other threads without being allowed to cost a line.
                if (i == kEach / 2) quarnel::set_log_level(LogLevel::Info);
            }
        });
    }
    // Joining first puts the marker behind all the workers' messages in the queue.
    for (auto& th : threads) th.join();
    quarnel::log_error("done marker");
    ASSERT_FALSE(wait_for_line("done marker").empty());
    int count = 0;
    for (const auto& l : lines()) {
        if (l.find("worker=") != std::string::npos) ++count;
    }
    // 4 * 300 = 1200 lines, well below the 8192 slots of the queue, so the count does not depend
    // on what happens when it is full.
    EXPECT_EQ(count, kThreads * kEach);
}

}  // namespace
