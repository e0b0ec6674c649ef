#pragma once
// Bounds of what one page may grow to while it is read: its paths, its glyphs, its objects and
// the pairwise tests of the passes that compare rules with rules. Real pages stay far below them
// (the densest pages of plotting manuals hold some tens of thousands of paths); a small file that
// repeats a form inside a form inside a form can paint millions. What lies past a bound is left
// out of the page, with a log line naming the page and the bound, and the conversion reports it.
//
// The loops that grow keep to the bounds everywhere. A page's reading opens a PageLimitScope on
// its thread, which records the bounds the page passed; outside a scope nothing is recorded.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnel::base {

enum class PageLimit : uint8_t { kPaths, kGlyphs, kObjects, kMergeTests };

struct PageLimits {
    std::size_t paths = 400000;          // paths kept for one page (forms expanded)
    std::size_t glyphs = 400000;         // characters kept for one page
    std::size_t objects = 1000000;       // text objects of one page
    std::size_t merge_tests = 20000000;  // pairwise tests of one pass that compares rules
};

// The bounds in force (the defaults above unless a test set others).
std::size_t page_limit(PageLimit what);

// The limits passed on this thread's current page.
class PageLimitScope {
public:
    // `page_number` (1-based) names the page in the log lines; when the page passed a limit,
    // the scope's end adds it to `record` (when given), unless it is the record's last page.
    explicit PageLimitScope(int page_number, std::vector<int>* record = nullptr);
    ~PageLimitScope();
    PageLimitScope(const PageLimitScope&) = delete;
    PageLimitScope& operator=(const PageLimitScope&) = delete;

    bool passed() const { return passed_ != 0; }
    bool passed(PageLimit what) const { return (passed_ & bit(what)) != 0; }

private:
    friend void note_page_limit_passed(PageLimit what);
    static uint32_t bit(PageLimit what) { return 1u << static_cast<unsigned>(what); }

    int page_number_;
    std::vector<int>* record_;
    uint32_t passed_ = 0;
    PageLimitScope* outer_;
};

// Records that the current page passed `what` (a log line the first time on the page).
void note_page_limit_passed(PageLimit what);

namespace testing {
// Other bounds for the whole process, for tests of pages past them without building huge pages;
// a default-constructed PageLimits restores the defaults.
void set_page_limits(const PageLimits& limits);
}  // namespace testing

}  // namespace quarnel::base
