// The one-file-per-page save shared by the formats: names, cancel between pages, clean-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "conversion/page_files.h"
#include "model/convert_options.h"
#include "package_test_support.h"

namespace {

using quarnel::base::PageFileSave;
using quarnel::base::save_page_files;

// A writer that writes each page's number into its file, failing (or reporting a cancel) at
// `fail_at` with `fail_code`.
struct FakeWriter {
    // The largest size_t, a page number no run reaches, so by default no page fails.
    std::size_t fail_at = static_cast<std::size_t>(-1);
    int fail_code = quarnel::base::kNotWritten;
    std::vector<std::size_t> pages;

    int operator()(std::size_t i, std::string& path) {
        // Recorded before the failure check, so the list counts calls, including the one that
        // fails.
        pages.push_back(i);
        if (i == fail_at) return fail_code;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // success is returned.
        std::ofstream(path) << "page " << i;
        return quarnel::base::kSuccess;
    }
};

// Directory order is unspecified, hence the sort. An opening bracket sorts before a dot, so
// doc(1).txt comes ahead of doc.txt.
std::vector<std::string> sorted_names(const qel_test::TempFolder& folder) {
    auto names = folder.names();
    std::sort(names.begin(), names.end());
    return names;
}

class PageFiles : public ::testing::Test {
protected:
    // Takes the plain name before each run, as a file the run did not create and must not remove.
    void SetUp() override { std::ofstream(dir.path / "doc.txt") << "kept"; }

    // The lambda holds the writer by reference, so the calls it records are visible to the test
    // afterwards; a FakeWriter handed over directly could be copied.
    int run(std::size_t pages, FakeWriter& writer, const std::function<bool()>& cancelled = {},
            bool continue_after_failure = false) {
        PageFileSave save{".txt", "Test output"};
        save.continue_after_failure = continue_after_failure;
        return save_page_files(
            dir.path.string(), "doc", pages, save, cancelled,
            [&](std::size_t i, std::string& path) { return writer(i, path); }, written);
    }

    qel_test::TempFolder dir;
    std::vector<std::string> written;
};

TEST_F(PageFiles, EachPageTakesTheFirstFreeNumberedName) {
    FakeWriter writer;
    ASSERT_EQ(run(3, writer), 0);
    const std::string folder = dir.path.string() + "/";
    EXPECT_EQ(written, (std::vector<std::string>{folder + "doc(1).txt", folder + "doc(2).txt", folder + "doc(3).txt"}));
    EXPECT_EQ(sorted_names(dir), (std::vector<std::string>{"doc(1).txt", "doc(2).txt", "doc(3).txt", "doc.txt"}));
    std::string first;
    std::getline(std::ifstream(dir.path / "doc(1).txt"), first);
    // Page indexes start at 0 and file numbers at 1.
    EXPECT_EQ(first, "page 0");
}

TEST_F(PageFiles, CancelOrFailureRemovesEveryFileOfTheRunAndOnlyThose) {
    struct Case {
        const char* what;
        std::size_t cancel_before;  // page before which the host cancels (none: past the end)
        std::size_t fail_at;
        int fail_code;
        int result;
        std::size_t pages_written;  // writer calls
    };
    // A 9 lies past the four pages and so never happens. In the first row the polls before pages 0
    // and 1 answer false and the third answers true, which leaves two writer calls; in the third
    // row the failing call itself counts, which makes three.
    const Case cases[] = {
        {"cancel before the third page", 2, 9, 0, quarnel::base::kCancelled, 2},
        {"cancel before the first page", 0, 9, 0, quarnel::base::kCancelled, 0},
        {"third page not written", 9, 2, quarnel::base::kNotWritten, quarnel::base::kNotWritten, 3},
        {"the writer's own code is kept", 9, 1, 60, 60, 2},
        {"cancel inside the writer", 9, 1, quarnel::base::kCancelled, quarnel::base::kCancelled, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWriter writer;
        writer.fail_at = c.fail_at;
        writer.fail_code = c.fail_code;
        std::size_t polls = 0;
        // Counting polls as pages works because the host is asked once before each page.
        EXPECT_EQ(run(4, writer, [&] { return polls++ == c.cancel_before; }), c.result);
        EXPECT_EQ(writer.pages.size(), c.pages_written);
        EXPECT_TRUE(written.empty());
        EXPECT_EQ(sorted_names(dir), std::vector<std::string>{"doc.txt"});
    }
}

TEST_F(PageFiles, ContinuingAfterAFailedPageKeepsTheOthersButNotOnCancel) {
    FakeWriter writer;
    writer.fail_at = 1;
    EXPECT_EQ(run(3, writer, {}, true), quarnel::base::kNotWritten);
    EXPECT_EQ(writer.pages.size(), 3u);
    // Page 1 left no file, so page 2 took the name doc(2).txt: numbers follow the free names, not
    // the pages.
    EXPECT_EQ(sorted_names(dir), (std::vector<std::string>{"doc(1).txt", "doc(2).txt", "doc.txt"}));
    EXPECT_EQ(written.size(), 2u);

    FakeWriter cancelling;
    cancelling.fail_at = 2;
    cancelling.fail_code = quarnel::base::kCancelled;
    // Clean-up goes by this list, so the earlier run's files must be off it before the next run
    // starts. That run finds doc(1) and doc(2) taken, so its own two files get higher numbers and
    // are the ones removed.
    written.clear();
    EXPECT_EQ(run(3, cancelling, {}, true), quarnel::base::kCancelled);
    // The files of this run went; those of the earlier run are not in its list and stay.
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(sorted_names(dir), (std::vector<std::string>{"doc(1).txt", "doc(2).txt", "doc.txt"}));
}

TEST_F(PageFiles, AFolderThatIsGoneIsAFileNotWrittenNotAnException) {
    FakeWriter writer;
    PageFileSave save{".txt", "Test output"};
    // Starts at a value that differs from the expected code, so the check below can't pass without
    // an assignment.
    int rc = -1;
    EXPECT_NO_THROW(rc = save_page_files((dir.path / "missing").string(), "doc", 2, save, {},
                                         [&](std::size_t i, std::string& path) { return writer(i, path); }, written));
    EXPECT_EQ(rc, quarnel::base::kNotWritten);
    EXPECT_TRUE(writer.pages.empty());
    EXPECT_TRUE(written.empty());
}

TEST_F(PageFiles, AWriterThatRenamesItsFileIsRecordedUnderTheNewName) {
    // The path is passed by reference, and the name left in it is what gets recorded. No .txt file
    // is created here at all.
    const auto to_zip = [](std::size_t, std::string& path) {
        path = path.substr(0, path.rfind('.')) + ".zip";
        std::ofstream(path) << "zip";
        return quarnel::base::kSuccess;
    };
    PageFileSave save{".txt", "Test output"};
    ASSERT_EQ(save_page_files(dir.path.string(), "doc", 1, save, {}, to_zip, written), 0);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], dir.path.string() + "/doc(1).zip");
}

}  // namespace
