/*
 * Keeps one listener and its last report per thread, so reporting takes no lock and reaches only
 * the listener of the reporting thread. A scope swaps its listener in with a blank last report and
 * puts the former state back when it ends, so nested scopes must end in reverse order, on the
 * thread that made them.
 */
#include "utils/work_status.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace quarnel::utils {

namespace {

struct ThreadStatus {
    WorkStatusListener listener;
    // The last report passed on (phase 0: none yet).
    int phase = 0;
    long long done = -1;
    long long total = -1;
};

ThreadStatus& thread_status() {
    thread_local ThreadStatus status;
    return status;
}

// Compares as size_t before the cast, so 3000000000 becomes 2147483647 and not a negative number.
int clamp_count(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

}  // namespace

const char* work_phase_name(int phase) noexcept {
    switch (static_cast<WorkPhase>(phase)) {
        case WorkPhase::kReadingPages:
            return "reading pages";
        case WorkPhase::kLayingOut:
            return "laying out pages";
        case WorkPhase::kWritingPages:
            return "writing pages";
        case WorkPhase::kWritingPictures:
            return "writing pictures";
        case WorkPhase::kWritingDocument:
            return "writing the document";
        case WorkPhase::kPacking:
            return "packing";
        case WorkPhase::kDone:
            return "done";
    }
    return "";
}

WorkStatusScope::WorkStatusScope(WorkStatusListener listener) {
    ThreadStatus& s = thread_status();
    // The last report is blanked along with the swap: the new listener hears its first report even
    // when it equals the last one the outer listener got.
    previous_ = std::exchange(s.listener, std::move(listener));
    previous_phase_ = std::exchange(s.phase, 0);
    previous_done_ = std::exchange(s.done, -1);
    previous_total_ = std::exchange(s.total, -1);
}

WorkStatusScope::~WorkStatusScope() {
    ThreadStatus& s = thread_status();
    s.listener = std::move(previous_);
    s.phase = previous_phase_;
    s.done = previous_done_;
    s.total = previous_total_;
}

void report_work_status(WorkPhase phase, std::size_t done, std::size_t total) noexcept {
    ThreadStatus& s = thread_status();
    if (!s.listener) return;
    const int p = static_cast<int>(phase);
    const int d = clamp_count(done);
    const int t = clamp_count(total);
    if (s.phase == p && s.done == d && s.total == t) return;
    // Stored before the call, so a listener that throws is not told the same thing again, and one
    // that repeats the report from inside does not recurse.
    s.phase = p;
    s.done = d;
    s.total = t;
    try {
        s.listener(phase, d, t);
    } catch (...) {
        // A listener's failure never stops the work it watches.
    }
}

bool page_step_cancelled(std::size_t done, std::size_t total, const std::function<bool()>& cancelled) {
    report_work_status(WorkPhase::kWritingPages, done, total);
    return cancelled && cancelled();
}

bool has_work_status_listener() noexcept { return static_cast<bool>(thread_status().listener); }

}  // namespace quarnel::utils
