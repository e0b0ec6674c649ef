// The library's process-wide logger.
//
// Every log site asks `is_log_enabled(level)` first and only then builds its text, so a message
// below the threshold costs one integer comparison. The convenient forms do both steps:
//
//   QEL_LOG_INFO("PDF document opened for conversion. path={}, page_count={}", path, count);
//   quarnel::log_warning("Save failed. path={}", path);
//
// Messages use "{}" placeholders filled in order; "{{" and "}}" give single braces, any other
// brace form is copied unchanged, and arguments without a placeholder are appended as
// " [extra args: a b]". Formatting never throws on a bad format. Failures of the logger itself are
// written to standard error prefixed with "[quarnel][logger] " and never reach the caller.
//
// Log lines go to standard error (a host's standard output stays its own), written by the thread
// that logs before the call returns, so they appear once each and in order with whatever the host
// writes to standard error after a library call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarnel {

enum class LogLevel : std::int32_t {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
};

// Settings a logger is built with. The level field follows the host: `set_log_level` stores the
// level here too, so a logger created again after `shutdown_logger` keeps the host's level.
struct LogConfig {
    LogLevel level = LogLevel::Warning;
    bool console = true;                     // standard-error sink
    std::string file_path;                   // rotating log file (UTF-8); empty: none
    std::uint64_t max_file_size = 10485760;  // bytes at which the file rotates
    std::uint64_t max_files = 5;             // rotated files kept
    bool block_when_full = true;             // kept for callers; lines are never queued
    bool flush_on_error = true;              // flush after every Error message
};

// True when messages of `level` pass the process-wide threshold (initially Warning). No lock.
bool is_log_enabled(LogLevel level) noexcept;

// Sets the threshold and the logger's own level; creates the logger when there is none.
void set_log_level(LogLevel level) noexcept;

// The current threshold.
LogLevel get_log_level() noexcept;

// Writes one record to every sink before returning. The record is "file(line) prefix: message" when a file and a
// positive line are given, "prefix: message" with a prefix only, else the message alone. Never throws.
void log_message(LogLevel level, const char* prefix, const char* file, int line, const std::string& message) noexcept;

// Takes the logger out of service: flushes it and unregisters it. The next
// enabled message or level change creates a fresh one. Safe to call repeatedly.
void shutdown_logger() noexcept;

// Replaces the settings used by the next logger that is created (call `shutdown_logger` to apply
// them at once). The threshold is set from `config.level` as well.
void set_log_config(const LogConfig& config) noexcept;
LogConfig get_log_config();

namespace detail {

// Writes "[quarnel][logger] " + text + newline to standard error. Never throws.
void report_logger_failure(std::string_view text) noexcept;

// Observer of every formatted output line (pattern applied, without the newline), called on the
// logging thread. It is attached to loggers created after the call; an empty function
// removes it. With an observer attached and the console switched off no standard-error sink is
// added. Meant for tests and diagnostics.
using LogLineObserver = std::function<void(const std::string& line)>;
void set_log_line_observer(LogLineObserver observer);

std::string format_floating(double value);
std::string format_pointer(const void* value);
std::string compat_format_texts(std::string_view format, const std::string* texts, std::size_t count);

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
concept LogStreamable = requires(std::ostream& os, const T& v) {
    os << v;
};

// The text of one argument for the placeholder formatter.
template <class T>
std::string LogFormatValue(const T& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<U, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        return std::to_string(static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<U>) {
        return std::to_string(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_enum_v<U>) {
        return LogFormatValue(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        return format_floating(static_cast<double>(value));
    } else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
        // A character array (string literal or fixed buffer): up to its first NUL.
        std::size_t n = 0;
        while (n < std::extent_v<U> && value[n] != '\0') ++n;
        return std::string(value, n);
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        return value ? std::string(value) : std::string("(null)");
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
        return value.string();
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        return format_pointer(static_cast<const void*>(value));
    } else if constexpr (LogStreamable<U>) {
        std::ostringstream os;
        os << value;
        return os.str();
    } else {
        static_assert(kAlwaysFalse<U>, "type cannot be logged");
    }
}

// Fills the "{}" placeholders of `format` with the arguments in order (see the header comment).
template <class... Args>
std::string CompatLogFormat(std::string_view format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return compat_format_texts(format, nullptr, 0);
    } else {
        const std::array<std::string, sizeof...(Args)> texts{LogFormatValue(args)...};
        return compat_format_texts(format, texts.data(), texts.size());
    }
}

}  // namespace detail

// Formats and logs when `level` is enabled. Never throws.
template <class... Args>
void log_message_format(LogLevel level, const char* prefix, const char* file, int line, std::string_view format,
                        const Args&... args) noexcept {
    if (!is_log_enabled(level)) return;
    try {
        log_message(level, prefix, file, line, detail::CompatLogFormat(format, args...));
    } catch (const std::exception& e) {
        detail::report_logger_failure(std::string("Failed to write log message. reason=") + e.what());
    } catch (...) {
        detail::report_logger_failure("Failed to write log message. reason=unknown");
    }
}

template <class... Args>
void log_debug(std::string_view format, const Args&... args) noexcept {
    log_message_format(LogLevel::Debug, nullptr, nullptr, 0, format, args...);
}
template <class... Args>
void log_info(std::string_view format, const Args&... args) noexcept {
    log_message_format(LogLevel::Info, nullptr, nullptr, 0, format, args...);
}
template <class... Args>
void log_warning(std::string_view format, const Args&... args) noexcept {
    log_message_format(LogLevel::Warning, nullptr, nullptr, 0, format, args...);
}
template <class... Args>
void log_error(std::string_view format, const Args&... args) noexcept {
    log_message_format(LogLevel::Error, nullptr, nullptr, 0, format, args...);
}

}  // namespace quarnel

// The macro forms do not even evaluate their arguments when the level is disabled.
#define QEL_LOG(level, ...)                                                           \
    do {                                                                              \
        if (::quarnel::is_log_enabled(level)) {                                       \
            ::quarnel::log_message_format((level), nullptr, nullptr, 0, __VA_ARGS__); \
        }                                                                             \
    } while (0)
#define QEL_LOG_DEBUG(...) QEL_LOG(::quarnel::LogLevel::Debug, __VA_ARGS__)
#define QEL_LOG_INFO(...) QEL_LOG(::quarnel::LogLevel::Info, __VA_ARGS__)
#define QEL_LOG_WARNING(...) QEL_LOG(::quarnel::LogLevel::Warning, __VA_ARGS__)
#define QEL_LOG_ERROR(...) QEL_LOG(::quarnel::LogLevel::Error, __VA_ARGS__)
