#pragma once
// Shared helpers of the PDF document tests: a temporary folder, small PDFs written with the
// engine's builder, and a capture of the log lines.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fixtures.h"
#include "pdf/engine/engine.h"
#include "utils/logger.h"

namespace document_test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "document-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A page with the given content and resources, written to `path`.
inline bool write_single_page(const std::string& path, const std::string& content, const std::string& resources = "",
                              double width = 612, double height = 792, const std::string& password = "") {
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec page;
    page.width = width;
    page.height = height;
    page.content = content;
    page.resources = resources;
    b.add_page(page);
    return b.write(path, password);
}

inline bool write_pages(const std::string& path, int count) {
    quarnel::engine::PdfBuilder b;
    for (int i = 0; i < count; ++i) {
        quarnel::engine::PdfBuilder::PageSpec page;
        page.content = "0 0 1 rg 10 10 100 100 re f";
        b.add_page(page);
    }
    return b.write(path);
}

// Collects the formatted log lines while alive (console output off, level Debug).
class LogCapture {
public:
    LogCapture() {
        quarnel::LogConfig config = quarnel::get_log_config();
        saved_ = config;
        config.console = false;
        config.level = quarnel::LogLevel::Debug;
        // The observer owns its storage: a logger flushing late never writes into a dead capture.
        std::shared_ptr<State> state = state_;
        quarnel::detail::set_log_line_observer([state](const std::string& line) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->lines.push_back(line);
        });
        quarnel::set_log_config(config);
        quarnel::shutdown_logger();
        quarnel::set_log_level(quarnel::LogLevel::Debug);
    }
    ~LogCapture() {
        quarnel::shutdown_logger();
        quarnel::detail::set_log_line_observer({});
        quarnel::set_log_config(saved_);
    }
    void clear() {
        settle();
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->lines.clear();
    }
    // Lines containing `needle`, once the logger wrote what was queued; waits up to a second for
    // at least `expected` of them (the logger's workers may deliver out of order).
    std::vector<std::string> matching(const std::string& needle, std::size_t expected = 1) {
        settle();
        for (int i = 0;; ++i) {
            std::vector<std::string> out;
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                for (const auto& l : state_->lines) {
                    if (l.find(needle) != std::string::npos) out.push_back(l);
                }
            }
            if (out.size() >= expected || i >= 200) return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<std::string> all() { return matching("", 0); }

private:
    void settle() {
        // A marker message goes through the same queue; once it is seen, everything before it is.
        const std::string marker = "document-test-log-marker-" + std::to_string(++marker_count_);
        quarnel::log_error("{}", marker);
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                for (const auto& l : state_->lines) {
                    if (l.find(marker) != std::string::npos) {
                        // Several workers may write; give lines queued just before the marker their turn.
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        return;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    quarnel::LogConfig saved_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    int marker_count_ = 0;
};

}  // namespace document_test
