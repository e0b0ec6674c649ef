/*
 * Builds and serves one process-wide spdlog logger. A record passes the atomic threshold, is
 * assembled into text and goes to the logger that get_logger creates on demand from the stored
 * settings and observer. Settings, observer and logger pointer share one mutex, while the
 * threshold is a separate atomic, so a disabled message takes no lock. New sinks or a new observer
 * take effect only when a logger is built again, which shutdown_logger makes possible by dropping
 * the current one. Failures of the logger itself go straight to standard error.
 */
#include "utils/logger.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <locale>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quarnel {
namespace {

constexpr const char* kLoggerName = "quarnel";
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e [%l] [tid:%t] %v";

// Settings of the next logger; guarded by g_logger_mutex.
LogConfig g_config;
// Kept in step with g_config.level by both setters. Relaxed access is enough because no other data
// is published through it.
std::atomic<std::int32_t> g_min_level{static_cast<std::int32_t>(LogLevel::Warning)};
// Null until first use and again after a shutdown. Callers work on a copy of the pointer, so a
// logger in use outlives a concurrent shutdown.
std::shared_ptr<spdlog::logger> g_logger;
std::mutex g_logger_mutex;
// Observer for formatted lines; guarded by g_logger_mutex.
detail::LogLineObserver g_line_observer;

spdlog::level::level_enum to_spdlog_level(std::int32_t value) {
    // 0..3 map to debug..err; anything else, negative values included, to info.
    if (static_cast<std::uint32_t>(value) < 4u) {
        // spdlog numbers its levels from trace at 0, so Debug (0) becomes debug (1) and Error (3)
        // becomes err (4).
        return static_cast<spdlog::level::level_enum>(value + 1);
    }
    return spdlog::level::info;
}

// Hands every formatted line to an observer function.
class ObserverSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ObserverSink(detail::LogLineObserver observer) : observer_(std::move(observer)) {}

protected:
    // base_sink calls this with its own mutex held, so lines reach the observer one at a time. The
    // observer must not log through the same logger, as that would lock the mutex again.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buffer;
        formatter_->format(msg, buffer);
        std::string line(buffer.data(), buffer.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        observer_(line);
    }
    // Nothing to do: each line has already been handed over in sink_it_.
    void flush_() override {}

private:
    detail::LogLineObserver observer_;
};

// Runs while get_logger holds g_logger_mutex, so nothing in here may call get_logger or
// log_message.
std::shared_ptr<spdlog::logger> create_logger(const LogConfig& config, const detail::LogLineObserver& observer) {
    std::vector<spdlog::sink_ptr> sinks;
    if (config.console) {
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink<spdlog::details::console_mutex>>());
    }
    // A size or count of zero switches the file sink off, just as an empty path does.
    if (!config.file_path.empty() && config.max_file_size != 0 && config.max_files != 0) {
        // A log file that cannot be opened costs only this sink; the others, or the fallback
        // below, still receive the lines.
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink<std::mutex>>(
                config.file_path, static_cast<std::size_t>(config.max_file_size),
                static_cast<std::size_t>(config.max_files), true));
        } catch (const std::exception& e) {
            detail::report_logger_failure(std::string("Failed to create log file sink. reason=") + e.what());
        } catch (...) {
            detail::report_logger_failure("Failed to create log file sink. reason=unknown");
        }
    }
    if (observer) {
        sinks.push_back(std::make_shared<ObserverSink>(observer));
    }
    if (sinks.empty()) {
        // The logger always has somewhere to write.
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink<spdlog::details::console_mutex>>());
    }

    // Lines are written on the logging thread before the call returns: a host that reports a
    // failure on standard error after the call sees the library's reasons above its own line, and
    // nothing is lost when the process ends right after.
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
    logger->set_pattern(kPattern, spdlog::pattern_time_type::local);
    logger->set_level(to_spdlog_level(static_cast<std::int32_t>(config.level)));
    if (config.flush_on_error) logger->flush_on(spdlog::level::err);
    // spdlog catches what a sink throws while writing and passes the text here, so it does not
    // reach the code that logs.
    logger->set_error_handler([](const std::string& text) { detail::report_logger_failure(text); });

    // register_logger throws when the name is already taken, so an earlier entry has to go first.
    // Dropping an unknown name does nothing.
    spdlog::drop(kLoggerName);
    spdlog::register_logger(logger);
    return logger;
}

// The lock is held across creation, so two threads cannot both build a logger. When creation
// throws, g_logger stays empty, the caller gets null and the next call tries again.
std::shared_ptr<spdlog::logger> get_logger() noexcept {
    try {
        std::lock_guard<std::mutex> lock(g_logger_mutex);
        if (!g_logger) {
            try {
                g_logger = create_logger(g_config, g_line_observer);
            } catch (const std::exception& e) {
                detail::report_logger_failure(std::string("Failed to initialize logger. reason=") + e.what());
            } catch (...) {
                detail::report_logger_failure("Failed to initialize logger. reason=unknown");
            }
        }
        return g_logger;
    } catch (...) {
        detail::report_logger_failure("Failed to initialize logger. reason=unknown");
        return nullptr;
    }
}

}  // namespace

namespace detail {

// Uses neither spdlog nor g_logger_mutex, so it can be called while that mutex is held or the
// logger is half built.
void report_logger_failure(std::string_view text) noexcept {
    try {
        std::string line;
        // The prefix takes 18 characters and the newline one, so 20 covers both without a second
        // allocation.
        line.reserve(text.size() + 20);
        line.append("[quarnel][logger] ").append(text).push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Writing a literal needs no string to be built, so this still works when memory for the
        // line ran out.
        std::fputs("[quarnel][logger] failure report lost\n", stderr);
    }
}

void set_log_line_observer(LogLineObserver observer) {
    std::lock_guard<std::mutex> lock(g_logger_mutex);
    g_line_observer = std::move(observer);
}

std::string format_floating(double value) {
    std::ostringstream os;
    // The classic locale keeps "." as the decimal point and adds no digit grouping, whatever the
    // host's global locale. Default precision gives six significant digits: 1234567.0 becomes
    // "1.23457e+06".
    os.imbue(std::locale::classic());
    os << value;
    return os.str();
}

std::string format_pointer(const void* value) {
    // Handled apart because the text a stream prints for a null pointer differs between standard
    // libraries.
    if (value == nullptr) return "(null)";
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << value;
    return os.str();
}

// One pass from left to right; argument texts are appended without being scanned, so braces inside
// them survive. With the texts 1 and 2, "a={} {{x}} {:d}" gives "a=1 {x} {:d} [extra args: 2]".
// `texts` may be null when `count` is 0.
std::string compat_format_texts(std::string_view format, const std::string* texts, std::size_t count) {
    std::size_t total = format.size();
    // The extra one per text is the space before a surplus argument; the 16 below covers the 14
    // characters of " [extra args:" and "]".
    for (std::size_t i = 0; i < count; ++i) total += texts[i].size() + 1;
    std::string out;
    out.reserve(total + 16);

    std::size_t next = 0;
    const std::size_t n = format.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = format[i];
        const char following = i + 1 < n ? format[i + 1] : '\0';
        // Doubled braces are tested before "{}", so "{{}}" yields a literal "{}" and uses up no
        // argument.
        if (c == '{' && following == '{') {
            out.push_back('{');
            i += 2;
        } else if (c == '}' && following == '}') {
            out.push_back('}');
            i += 2;
        } else if (c == '{' && following == '}') {
            if (next < count) {
                out.append(texts[next++]);
            } else {
                // A placeholder with no argument left stays visible in the line.
                out.append("{}");
            }
            i += 2;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    if (next < count) {
        out.append(" [extra args:");
        for (; next < count; ++next) {
            out.push_back(' ');
            out.append(texts[next]);
        }
        out.push_back(']');
    }
    return out;
}

}  // namespace detail

bool is_log_enabled(LogLevel level) noexcept {
    return static_cast<std::int32_t>(level) >= g_min_level.load(std::memory_order_relaxed);
}

LogLevel get_log_level() noexcept { return static_cast<LogLevel>(g_min_level.load(std::memory_order_relaxed)); }

void set_log_level(LogLevel level) noexcept {
    g_min_level.store(static_cast<std::int32_t>(level), std::memory_order_relaxed);
    {
        // Remember the host's choice for any logger created later (also after a shutdown).
        std::lock_guard<std::mutex> lock(g_logger_mutex);
        g_config.level = level;
    }
    // Called after the block above has released the mutex, since get_logger locks it again and
    // std::mutex is not recursive.
    auto logger = get_logger();
    if (logger) {
        try {
            logger->set_level(to_spdlog_level(static_cast<std::int32_t>(level)));
        } catch (...) {
            detail::report_logger_failure("Failed to set log level. reason=unknown");
        }
    }
}

void set_log_config(const LogConfig& config) noexcept {
    // The threshold changes at once, but a running logger keeps its own level: after going from
    // Warning to Info, Info records pass the threshold and are still dropped by that logger until
    // it is rebuilt or set_log_level is called.
    g_min_level.store(static_cast<std::int32_t>(config.level), std::memory_order_relaxed);
    try {
        std::lock_guard<std::mutex> lock(g_logger_mutex);
        g_config = config;
    } catch (...) {
        detail::report_logger_failure("Failed to store logger settings. reason=unknown");
    }
}

LogConfig get_log_config() {
    std::lock_guard<std::mutex> lock(g_logger_mutex);
    return g_config;
}

void log_message(LogLevel level, const char* prefix, const char* file, int line, const std::string& message) noexcept {
    const auto value = static_cast<std::int32_t>(level);
    // Repeated here for callers that come directly and not through log_message_format.
    if (value < g_min_level.load(std::memory_order_relaxed)) return;
    try {
        std::string record;
        record.reserve(256);
        if (file != nullptr && line > 0) {
            record.append(file).append("(").append(std::to_string(line)).append(") ");
            if (prefix != nullptr) record.append(prefix).append(": ");
            record.append(message);
        } else if (prefix != nullptr) {
            record.append(prefix).append(": ").append(message);
        } else {
            record.append(message);
        }
        auto logger = get_logger();
        if (!logger) return;
        // Logged as an argument of "{}", so braces in the record are never read as placeholders.
        logger->log(to_spdlog_level(value), "{}", record);
    } catch (const std::exception& e) {
        detail::report_logger_failure(std::string("Failed to write log message. reason=") + e.what());
    } catch (...) {
        detail::report_logger_failure("Failed to write log message. reason=unknown");
    }
}

void shutdown_logger() noexcept {
    try {
        std::shared_ptr<spdlog::logger> logger;
        {
            std::lock_guard<std::mutex> lock(g_logger_mutex);
            // Only the pointer is taken under the lock; flushing happens after its release, so
            // other threads do not wait for the disk.
            logger = std::move(g_logger);
            g_logger.reset();
        }
        if (logger) logger->flush();
        // The spdlog registry holds a reference of its own, so without this the old logger and its
        // sinks would stay alive.
        spdlog::drop(kLoggerName);
    } catch (const std::exception& e) {
        detail::report_logger_failure(std::string("Failed to shutdown logger. reason=") + e.what());
    } catch (...) {
        detail::report_logger_failure("Failed to shutdown logger. reason=unknown");
    }
}

}  // namespace quarnel
