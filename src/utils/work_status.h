#pragma once
// What a running conversion is doing, told to whoever listens on its thread: the page reading and
// layout, and the long steps of a save (pages, pictures, the document's parts, the packing of the
// package), each with a count where one is known. The writers report their steps here without
// knowing who listens; a conversion installs a listener for its run (WorkStatusScope) and every
// report on that thread reaches it. Nothing listens by default and reports then cost a lookup.
//
//   utils::WorkStatusScope scope([](utils::WorkPhase phase, int done, int total) { ... });
//   for (std::size_t i = 0; i < n; ++i) { utils::report_work_status(utils::WorkPhase::kWritingPages, i, n); ... }
//
// A report equal to the one before it on the thread is not passed on, so a writer may report
// from an inner loop without flooding the listener.

#include <cstddef>
#include <functional>

namespace quarnel::utils {

// The values are the host's phase numbers (QELPDF_Phase in the public header).
enum class WorkPhase : int {
    kReadingPages = 1,
    kLayingOut = 2,
    kWritingPages = 3,
    kWritingPictures = 4,
    kWritingDocument = 5,
    kPacking = 6,
    kDone = 7,
};

// "reading pages", "laying out pages", "writing pages", "writing pictures", "writing the
// document", "packing", "done"; "" for a value outside the phases.
const char* work_phase_name(int phase) noexcept;

using WorkStatusListener = std::function<void(WorkPhase phase, int done, int total)>;

// Installs `listener` as the calling thread's listener for the scope's life (an empty one
// silences the thread); the listener before it comes back afterwards.
class WorkStatusScope {
public:
    explicit WorkStatusScope(WorkStatusListener listener);
    ~WorkStatusScope();
    WorkStatusScope(const WorkStatusScope&) = delete;
    WorkStatusScope& operator=(const WorkStatusScope&) = delete;

private:
    WorkStatusListener previous_;
    int previous_phase_;
    long long previous_done_;
    long long previous_total_;
};

// Tells the thread's listener that `phase` is at `done` of `total` (total 0: no count). Counts
// past the int range are clamped. Nothing when no listener is installed; an exception of the
// listener does not leave here.
void report_work_status(WorkPhase phase, std::size_t done, std::size_t total) noexcept;

// One step of writing an output page by page: reports that `done` of `total` pages are written,
// then asks `cancelled` (may be empty). True when it answers true: the writer stops.
bool page_step_cancelled(std::size_t done, std::size_t total, const std::function<bool()>& cancelled);

// True when the calling thread has a listener.
bool has_work_status_listener() noexcept;

}  // namespace quarnel::utils
