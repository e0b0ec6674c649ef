// The limits of the page being read on this thread.
#include "pdf/page_limits.h"

#include <atomic>

#include "utils/logger.h"

namespace quarnel::base {

namespace {

// Innermost open scope of this thread, null when there is none; not owned, since a scope unlinks
// itself in its destructor.
thread_local PageLimitScope* t_current = nullptr;

const PageLimits kDefaults;
// Indexed by the enum's numeric value, so the initializers must keep the order of PageLimit's
// enumerators.
std::atomic<std::size_t> g_limits[4] = {
    {kDefaults.paths}, {kDefaults.glyphs}, {kDefaults.objects}, {kDefaults.merge_tests}};

const char* limit_name(PageLimit what) {
    switch (what) {
        case PageLimit::kPaths:
            return "paths";
        case PageLimit::kGlyphs:
            return "glyphs";
        case PageLimit::kObjects:
            return "objects";
        case PageLimit::kMergeTests:
            return "rule comparisons";
    }
    return "?";
}

}  // namespace

std::size_t page_limit(PageLimit what) { return g_limits[static_cast<unsigned>(what)].load(std::memory_order_relaxed); }

PageLimitScope::PageLimitScope(int page_number, std::vector<int>* record)
    : page_number_(page_number), record_(record), outer_(t_current) {
    t_current = this;
}

// Scopes must end in reverse order of opening, on the thread that opened them, or t_current is
// left on the wrong scope.
PageLimitScope::~PageLimitScope() {
    t_current = outer_;
    // Only the last entry is compared: ending page 3 on {3} adds nothing, but on {3, 4} it gives
    // {3, 4, 3}.
    if (passed_ != 0 && record_ != nullptr && (record_->empty() || record_->back() != page_number_)) {
        try {
            record_->push_back(page_number_);
        } catch (...) {  // out of memory: the log line told
        }
    }
}

void note_page_limit_passed(PageLimit what) {
    PageLimitScope* scope = t_current;
    if (scope == nullptr || scope->passed(what)) return;
    scope->passed_ |= PageLimitScope::bit(what);
    log_warning("Page {} passed its limit of {} {}: the rest is left out of the page.", scope->page_number_,
                page_limit(what), limit_name(what));
}

namespace testing {
// Four separate stores: a thread reading meanwhile can see some old and some new bounds.
void set_page_limits(const PageLimits& limits) {
    g_limits[static_cast<unsigned>(PageLimit::kPaths)] = limits.paths;
    g_limits[static_cast<unsigned>(PageLimit::kGlyphs)] = limits.glyphs;
    g_limits[static_cast<unsigned>(PageLimit::kObjects)] = limits.objects;
    g_limits[static_cast<unsigned>(PageLimit::kMergeTests)] = limits.merge_tests;
}
}  // namespace testing

}  // namespace quarnel::base
