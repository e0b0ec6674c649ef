// Library-level operations: log threshold, version text, page count, vision-model set-up.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "conversion/library_manager.h"
#include "fixtures.h"
#include "utils/logger.h"

using quarnel::LogLevel;
using quarnel::common::LibraryManager;

// The info flag wins: with it set, the level is Info whether or not warnings are on. With it
// clear, the warning flag picks Warning or Error. Debug stays disabled in all four cases.
TEST(LibraryManager, LoggerThresholdFollowsTheTwoFlags) {
    struct Case {
        bool info;
        bool warning;
        LogLevel level;
    };
    for (const Case& k : {Case{true, true, LogLevel::Info}, Case{true, false, LogLevel::Info},
                          Case{false, true, LogLevel::Warning}, Case{false, false, LogLevel::Error}}) {
        LibraryManager::SetLogger(k.info, k.warning);
        EXPECT_EQ(quarnel::get_log_level(), k.level) << k.info << k.warning;
        EXPECT_FALSE(quarnel::is_log_enabled(LogLevel::Debug));
    }
    // The level is shared by the process, so the loop's last value, Error, would otherwise carry
    // over into later tests.
    LibraryManager::SetLogger(false, true);
}

TEST(LibraryManager, VersionIsSixBytes) {
    char buffer[12];
    // The filler makes an overrun visible: "1.2.0" and its NUL take six bytes, and the seventh
    // must still be 'X'. A string comparison would stop at the NUL and miss it.
    std::memset(buffer, 'X', sizeof buffer);
    LibraryManager::GetVersion(buffer);
    EXPECT_EQ(std::memcmp(buffer, "1.2.0\0X", 7), 0);
}

TEST(LibraryManager, PageCountOfFilesThatDoNotOpen) {
    LibraryManager::Initialize(static_cast<const char*>(nullptr));
    char tmpl[] = "/tmp/qel_library_manager_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string truncated = dir + "/truncated.pdf", locked = dir + "/locked.pdf";
    ASSERT_TRUE(qel_fixtures::write_truncated_pdf(truncated));
    ASSERT_TRUE(qel_fixtures::write_headings_pdf(locked, qel_fixtures::kUserPassword));
    // A missing file, a truncated one and a wrong password all give 0, so callers cannot tell
    // these failures apart by the count.
    EXPECT_EQ(LibraryManager::GetPageCount((dir + "/no-such.pdf").c_str(), ""), 0);
    EXPECT_EQ(LibraryManager::GetPageCount(truncated.c_str(), ""), 0);
    EXPECT_EQ(LibraryManager::GetPageCount(locked.c_str(), "nope"), 0);
    EXPECT_EQ(LibraryManager::GetPageCount(locked.c_str(), "user"), qel_fixtures::kHeadingsPages);
    // The cast selects the narrow overload, since a bare nullptr would fit the wide one equally
    // well.
    EXPECT_EQ(LibraryManager::GetPageCount(static_cast<const char*>(nullptr), nullptr), 0);
    // The wide form: a null password is an empty one.
    const std::wstring wide(locked.begin(), locked.end());
    EXPECT_EQ(LibraryManager::GetPageCount(wide.c_str(), nullptr), 0);
    EXPECT_EQ(LibraryManager::GetPageCount(wide.c_str(), L"user"), qel_fixtures::kHeadingsPages);
    std::filesystem::remove_all(dir);
}

TEST(LibraryManager, NoVisionModelMeansFailure) {
    LibraryManager::SetVistrelModelCount(0, -3);
    // A path that does not exist and a null path, narrow or wide, give the same code 29.
    EXPECT_EQ(LibraryManager::SetVistrelModel("/nonexistent/model", 0), 29);
    EXPECT_EQ(LibraryManager::SetVistrelModel(static_cast<const char*>(nullptr), -1), 29);
    EXPECT_EQ(LibraryManager::SetVistrelModel(static_cast<const wchar_t*>(nullptr), 0), 29);
    LibraryManager::ReleaseVistrelModel();  // also shuts the logger down; a later line revives it
    quarnel::log_warning("logger usable again after release");
}
